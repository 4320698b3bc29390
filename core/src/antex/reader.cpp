// The ANTEX record loop: lenient where the format allows a sensible reading
// (inconsistencies become skips in the product's diagnostics), strict where
// a value the product would carry is unreadable or a once-only record of one
// scope is stated twice with different content.
#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <charconv>
#include <cstring>
#include <limits>
#include <tuple>
#include <utility>

#include "antex/antex.hpp"
#include "error/text_forms.hpp"
#include "format/text_intake.hpp"
#include "format/columns.hpp"
#include "interrupt/interrupt.hpp"
#include "validate/numbers.hpp"
#include "validate/short_decimal.hpp"

namespace veldrian_core::antex {

namespace {

namespace fc = format::columns;
using format::RecordRef;
using format::Skip;
using format::SkipReason;
using validate::FieldError;

constexpr std::string_view kOutsideBlock = "antex antenna record outside an antenna block";
constexpr std::string_view kLateHeader = "antex header record after END OF HEADER or an antenna block";
constexpr std::string_view kBlockNotClosed = "antex antenna block not closed by END OF ANTENNA";
constexpr std::string_view kNoIdentity = "antex antenna block without TYPE / SERIAL NO";
constexpr std::string_view kCountDiffers = "antex # OF FREQUENCIES differs from the frequency sections read";
constexpr std::string_view kSectionNotClosed = "antex frequency section not closed by its end record";
constexpr std::string_view kWrongEnd = "antex frequency section closed by the wrong end record";
constexpr std::string_view kEndLabelDiffers = "antex frequency section end label differs from its start";
constexpr std::string_view kRmsOrphan = "antex FREQ RMS section has no earlier frequency section to belong to";
constexpr std::string_view kNeuOutside = "antex NORTH / EAST / UP outside a frequency section";
constexpr std::string_view kPastColumn80 = "antex text past column 80 of a labelled record";
constexpr std::string_view kTextInBlankColumns = "antex text in columns its labelled record leaves blank";
constexpr std::string_view kBlankType = "antex TYPE / SERIAL NO with a blank antenna type";
constexpr std::string_view kFrequencyLabel =
    "antex frequency section whose label is not a system flag and a two-column number";
constexpr std::string_view kOverlappingBlock =
    "antex antenna block whose validity overlaps an earlier block of the same antenna";
constexpr std::string_view kOverlappingSatellite =
    "antex satellite antenna block whose validity overlaps an earlier block of the same satellite";

bool ascii_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// ASCII blanks are stripped here; any byte above 127 left at an end goes to
// the Unicode trim, so the result is the same as trimming with it alone.
std::string_view trim(std::string_view s) {
    while (!s.empty() && ascii_space(s.front())) s.remove_prefix(1);
    while (!s.empty() && ascii_space(s.back())) s.remove_suffix(1);
    if (!s.empty() && (static_cast<unsigned char>(s.front()) >= 0x80 || static_cast<unsigned char>(s.back()) >= 0x80)) {
        return validate::trim_white_space(s);
    }
    return s;
}

// Columns [from, to) that a labelled record of numbers and flags leaves
// blank between and after its fields. Its fields are read by their columns,
// so a number moved one column over a field's end reads short (35.44 as
// 35.4, version 1.4 as 1.), its last digit left where no field reads it.
struct BlankColumns {
    std::string_view label;
    std::array<std::pair<std::uint8_t, std::uint8_t>, 2> gaps;
};
constexpr std::array<BlankColumns, 13> kBlankColumns{{
    {"ANTEX VERSION / SYST", {{{8, 20}, {21, 60}}}},
    {"PCV TYPE / REFANT", {{{1, 20}, {0, 0}}}},
    {"DAZI", {{{8, 60}, {0, 0}}}},
    {"ZEN1 / ZEN2 / DZEN", {{{0, 2}, {20, 60}}}},
    {"# OF FREQUENCIES", {{{6, 60}, {0, 0}}}},
    {"NORTH / EAST / UP", {{{30, 60}, {0, 0}}}},
    {"START OF FREQUENCY", {{{0, 3}, {6, 60}}}},
    {"START OF FREQ RMS", {{{0, 3}, {6, 60}}}},
    {"END OF FREQUENCY", {{{0, 3}, {6, 60}}}},
    {"END OF FREQ RMS", {{{0, 3}, {6, 60}}}},
    {"VALID FROM", {{{43, 60}, {0, 0}}}},
    {"VALID UNTIL", {{{43, 60}, {0, 0}}}},
    {"METH / BY / # / DATE", {{{46, 50}, {0, 0}}}},
}};

// Whether the line holds text in a column its record leaves blank.
bool text_in_blank_columns(std::string_view label, std::string_view l) {
    for (const auto& record : kBlankColumns) {
        if (record.label != label) continue;
        for (const auto& [from, to] : record.gaps) {
            for (std::size_t c = from; c < to && c < l.size(); ++c) {
                if (!ascii_space(l[c])) return true;
            }
        }
        return false;
    }
    return false;
}

// The trimmed text of columns [a, b), none when blank.
std::optional<std::string_view> field(std::string_view line, std::size_t a, std::size_t b) {
    const std::string_view t = trim(fc::raw_field(line, a, b));
    if (t.empty()) return std::nullopt;
    return t;
}

// PCV values are nearly always written as -?digits.digits, which the
// standard reader rounds exactly as the strict parser does; every other form
// goes to the strict parser itself.
std::expected<double, FieldError> pcv_value(std::string_view text) {
    std::size_t i = text.size() > 0 && text[0] == '-' ? 1 : 0;
    const std::size_t int_start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    const std::size_t int_digits = i - int_start;
    if (int_digits > 0 && i < text.size() && text[i] == '.') {
        ++i;
        const std::size_t frac_start = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == text.size() && i > frac_start) {
            if (const auto v = validate::short_decimal(text)) return *v;
            double v = 0.0;
            auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
            if (ec == std::errc{} && ptr == text.data() + text.size()) return v;
        }
    }
    return validate::strict_f64(text, "antex pcv value");
}

// A whole 8-column PCV field (or row head) written as blanks,
// -?digits.digits, blanks (nearly every one), read in place to the value
// `pcv_value` and `strict_f64` give its trimmed text; none for any other
// field, which takes the general path.
constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7};

// Bit 7 of each byte of w that equals c.
std::uint64_t bytes_equal(std::uint64_t w, char c) {
    constexpr std::uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
    const std::uint64_t t = w ^ (0x0101010101010101ull * static_cast<unsigned char>(c));
    return ~(((t & kLow7) + kLow7) | t) & 0x8080808080808080ull;
}

// The eight decimal digit values of w (first byte most significant) as one
// number.
std::uint64_t eight_digits(std::uint64_t digits) {
    digits = (digits * 10) + (digits >> 8);
    digits = (((digits & 0x000000FF000000FFull) * (100 + (1000000ull << 32))) +
              (((digits >> 16) & 0x000000FF000000FFull) * (1 + (10000ull << 32)))) >>
             32;
    return digits;
}

// The usual shape of a field, blanks, '-'?, digits, '.', digits to its last
// column, recognised on the eight bytes at once into `out`; false for any
// other field. (A flag and an out value rather than an optional: the
// optional's two halves, stored apart and loaded whole, stall the loop.)
[[gnu::always_inline]] inline bool packed_pcv_field(const char* f, double& out) {
    std::uint64_t w;
    std::memcpy(&w, f, 8);
    if constexpr (std::endian::native != std::endian::little) return false;
    constexpr std::uint64_t kHigh = 0x8080808080808080ull;
    // A digit has high nibble 3 and stays there with 6 added (a carry from a
    // lower byte only makes a digit fail, which the byte reader then takes).
    const std::uint64_t digit = bytes_equal(w & 0xF0F0F0F0F0F0F0F0ull, '0') &
                                bytes_equal((w + 0x0606060606060606ull) & 0xF0F0F0F0F0F0F0F0ull, '0');
    const std::uint64_t point = bytes_equal(w, '.');
    if (point == 0 || (point & (point - 1)) != 0) return false;
    const int at = std::countr_zero(point) / 8;  // the point's byte
    if (at == 0 || at == 7) return false;
    const std::uint64_t after = kHigh & ~((std::uint64_t{1} << (8 * at + 8)) - 1);
    if ((digit & after) != after) return false;
    const std::uint64_t before = kHigh & ((std::uint64_t{1} << (8 * at)) - 1);
    const std::uint64_t other = before & ~digit;
    // The digits before the point run up to it from the byte after the last
    // other byte, which is a sign or a blank; only blanks lie below it.
    const int last_other = other == 0 ? -1 : (63 - std::countl_zero(other)) / 8;
    if (last_other >= at - 1) return false;
    const std::uint64_t minus = bytes_equal(w, '-');
    const std::uint64_t lead = last_other < 0 ? 0 : kHigh & ((std::uint64_t{1} << (8 * last_other + 8)) - 1);
    const std::uint64_t sign = minus & lead;
    if (((bytes_equal(w, ' ') | minus) & lead) != lead) return false;
    if (sign != 0 && sign != (std::uint64_t{0x80} << (8 * last_other))) return false;
    // Digit values in place, every other byte zero.
    const std::uint64_t digit_bytes = (digit >> 7) * 0xFF;
    const std::uint64_t values = (w & digit_bytes) - (0x3030303030303030ull & digit_bytes);
    const std::uint64_t int_values = values & ((std::uint64_t{1} << (8 * at)) - 1);
    // The integer digits stand one place too high for the point between.
    const std::uint64_t mantissa = eight_digits(int_values) / 10 + eight_digits(values & ~int_values);
    // At most 7 digits: exact, and one division rounds as the full reader does.
    const double v = static_cast<double>(mantissa) / kPow10[7 - at];
    out = sign != 0 ? -v : v;
    return true;
}

bool plain_pcv_field(const char* f, double& out) {
    if (packed_pcv_field(f, out)) return true;
    std::size_t i = 0;
    while (i < 8 && f[i] == ' ') ++i;
    const bool negative = i < 8 && f[i] == '-';
    if (negative) ++i;
    std::uint64_t mantissa = 0;
    const std::size_t int_start = i;
    while (i < 8 && f[i] >= '0' && f[i] <= '9') mantissa = mantissa * 10 + static_cast<std::uint64_t>(f[i++] - '0');
    if (i == int_start || i == 8 || f[i] != '.') return false;
    const std::size_t frac_start = ++i;
    while (i < 8 && f[i] >= '0' && f[i] <= '9') mantissa = mantissa * 10 + static_cast<std::uint64_t>(f[i++] - '0');
    const std::size_t decimals = i - frac_start;
    if (decimals == 0) return false;
    while (i < 8 && f[i] == ' ') ++i;
    if (i != 8) return false;
    // At most 7 digits: exact, and one division rounds as the full reader does.
    const double v = static_cast<double>(mantissa) / kPow10[decimals];
    out = negative ? -v : v;
    return true;
}

// Trailing white space removed, leading kept.
std::string_view trim_end(std::string_view s) {
    const std::string_view t = trim(s);
    if (t.empty()) return {};
    return s.substr(0, static_cast<std::size_t>(t.data() - s.data()) + t.size());
}

std::string_view cols(std::string_view line, std::size_t a, std::size_t b) { return fc::raw_field(line, a, b); }

// The samples a section of this antenna's grid holds in its NOAZI row and in
// its azimuth rows (capacity hints only: a section may hold fewer or more),
// so that a section's samples are not moved several times while it grows.
struct ExpectedSamples {
    std::size_t no_azimuth = 0;
    std::size_t azimuth = 0;
    std::size_t lines = 0;
};

ExpectedSamples expected_samples(const Antenna& antenna) {
    constexpr double kMostSamples = 65536.0;
    if (!antenna.zenith_grid) return {};
    const ZenithGrid& z = *antenna.zenith_grid;
    double zeniths = 1.0;
    if (z.step_deg > 0.0) zeniths = std::floor((z.end_deg - z.start_deg) / z.step_deg) + 1.0;
    double rows = 0.0;
    if (antenna.dazi_deg && *antenna.dazi_deg > 0.0) rows = std::floor(360.0 / *antenna.dazi_deg) + 1.0;
    const double samples = zeniths * (rows + 1.0);
    if (!(zeniths > 0.0) || !(samples > 0.0) || samples > kMostSamples) return {};
    return {static_cast<std::size_t>(zeniths), static_cast<std::size_t>(zeniths * rows),
            static_cast<std::size_t>(rows) + 1};
}

// Azimuth key of a row: the azimuth's bit pattern, NOAZI a key of its own.
using AzimuthKey = std::pair<bool, std::uint64_t>;

// The zenith indexes a row has filled: the first 64 in one word, any
// further ones (only a line far longer than any grid) in more words.
struct TakenIndexes {
    std::uint64_t first = 0;
    std::vector<std::uint64_t> more;

    void clear() {
        first = 0;
        more.clear();
    }
    bool test(std::size_t k) const {
        if (k < 64) return ((first >> k) & 1U) != 0;
        const std::size_t word = k / 64 - 1;
        return word < more.size() && ((more[word] >> (k % 64)) & 1U) != 0;
    }
    void set(std::size_t k) {
        if (k < 64) {
            first |= std::uint64_t{1} << k;
            return;
        }
        const std::size_t word = k / 64 - 1;
        if (word >= more.size()) more.resize(word + 1, 0);
        more[word] |= std::uint64_t{1} << (k % 64);
    }
};

struct SectionState {
    std::uint64_t start_line = 0;
    std::optional<Neu> pco_m;
    std::string frequency;
    PcvSamples::AsRead read;
    std::optional<std::string> neu_text;
    bool is_rms = false;
    // A section whose label does not read: passed over whole, listed at its
    // start line, since its values belong to no frequency of the antenna.
    bool unread = false;
};

struct AntennaState {
    std::uint64_t start_line = 0;
    std::optional<std::uint64_t> validity_line;
    Antenna antenna;
    std::optional<std::size_t> declared_frequency_count;
    std::vector<std::pair<std::string_view, std::string>> claims;
    bool has_type_serial = false;
    // The lines of the DAZI and ZEN1 / ZEN2 / DZEN records the rows are
    // checked against: a refusal of a row off the grid names them, since a
    // damaged grid shows only at the rows it no longer holds.
    std::uint64_t dazi_line = 0;
    std::uint64_t grid_line = 0;
    // The block's first line outside a section that holds no record the
    // reader knows (a record whose label was damaged); 0 when none.
    std::uint64_t unread_line = 0;
};

// A block's VALID FROM and VALID UNTIL, absent bounds open.
struct Validity {
    std::optional<AntexDateTime> from;
    std::optional<AntexDateTime> until;
    // Where the block states its time: its last VALID FROM or VALID UNTIL
    // line, else its START OF ANTENNA.
    std::uint64_t line = 0;
};

enum class Claim { New, Repeat };

using Status = std::expected<void, AntexError>;

class Reader {
public:
    std::expected<Antex, AntexError> run(std::string_view text);

private:
    std::optional<AntennaState> block_;
    std::optional<SectionState> section_;
    Antex out_;
    std::vector<std::pair<std::string_view, std::string>> header_claims_;
    // Each satellite's blocks by its serial (the PRN), which a query by
    // satellite and time chooses among.
    std::map<std::string, std::vector<Validity>, std::less<>> satellite_blocks_;
    // Each antenna's blocks by its id.
    std::map<std::string, std::vector<Validity>, std::less<>> antenna_blocks_;
    // A block left out for the time of an earlier one: the skip at its first
    // line, an overlap warning where the earlier block states its time,
    // whose bounds may be the damaged ones.
    void overlapping(std::string_view detail, std::uint64_t start_line, const Validity& earlier) {
        inconsistent(detail, start_line);
        out_.diagnostics.push_warning(format::Warning{RecordRef{earlier.line, {}, {}}, format::WarningKind::Overlap});
    }
    std::uint64_t line_no_ = 0;
    bool antenna_begun_ = false;
    // Slots taken by the open section's finished rows, per row key, in the
    // first `rows_filled_` entries (a section has a few dozen rows, so a
    // linear search per row costs less than a tree per value). Entries past
    // them keep their storage for the next section.
    std::vector<std::pair<AzimuthKey, TakenIndexes>> filled_;
    std::size_t rows_filled_ = 0;
    // Whether the open section's azimuth rows have come with ascending key
    // bits so far, and the last such key.
    bool rows_ascending_ = true;
    std::optional<std::uint64_t> last_row_bits_;
    // The zenith indexes filled in the open section's row of `key`.
    TakenIndexes& row_taken(AzimuthKey key);

    void skip(SkipReason reason, std::optional<std::uint64_t> at = std::nullopt) {
        out_.diagnostics.push_skip(Skip{RecordRef{at.value_or(line_no_), {}, {}}, std::move(reason)});
    }
    void inconsistent(std::string_view detail, std::optional<std::uint64_t> at = std::nullopt) {
        skip(SkipReason::inconsistent_record(detail), at);
    }
    // A refusal names the line it was met at unless it names its own.
    AntexError at_line(AntexError e) const {
        if (!e.line) e.line = line_no_;
        return e;
    }

    static std::expected<Claim, AntexError> claim_once(std::vector<std::pair<std::string_view, std::string>>& claims,
                                                       std::string_view label, std::string_view line,
                                                       const std::optional<std::string>& antenna_id);
    std::expected<Claim, AntexError> claim_block(std::string_view label, std::string_view line) {
        return claim_once(block_->claims, label, line, block_->antenna.id);
    }
    const std::string& block_id() const { return block_->antenna.id; }

    Status line(std::string_view line);
    Status unlabelled(std::string_view line, std::string_view label);
    Status header_record(std::string_view label, std::string_view line);
    void comment(std::string_view line);
    Status start_block();
    Status identity(std::string_view line);
    Status block_record(std::string_view label, std::string_view line);
    Status validity(std::string_view label, std::string_view line);
    Status finalize_antenna();
    void open_block();

    Status begin_section(std::string_view line, bool rms);
    Status end_section(std::string_view line, bool rms);
    Status finalize_section();
    Status north_east_up(std::string_view line);
    Status pcv_row(std::string_view line);
};

std::expected<Claim, AntexError> Reader::claim_once(std::vector<std::pair<std::string_view, std::string>>& claims,
                                                    std::string_view label, std::string_view line,
                                                    const std::optional<std::string>& antenna_id) {
    const std::string_view text = trim_end(cols(line, 0, 60));
    for (const auto& [l, t] : claims) {
        if (l != label) continue;
        if (t == text) return Claim::Repeat;
        return std::unexpected(AntexError::repeated_record(std::string(label), antenna_id));
    }
    claims.emplace_back(label, std::string(text));
    return Claim::New;
}

namespace {

// The free text of ANTEX: comments, and who calibrated an antenna how.
constexpr format::FreeTextField kWholeLine[] = {{0, 60}};
constexpr format::FreeTextField kMethodAndAgency[] = {{0, 20}, {20, 40}};
constexpr format::LabelledFreeText kFreeText[] = {
    {"COMMENT", kWholeLine},
    {"METH / BY / # / DATE", kMethodAndAgency},
    {"METH / BY / DATE", kMethodAndAgency},
};

std::span<const format::FreeTextField> free_text(std::string_view line, std::uint64_t) {
    return format::labelled_free_text(line, kFreeText);
}

}  // namespace

std::expected<Antex, AntexError> Reader::run(std::string_view given) {
    std::string storage;
    auto taken = format::take_text(given, &free_text, storage);
    if (!taken) {
        const format::TextRefusal& refusal = taken.error();
        return std::unexpected(
            AntexError::invalid_input("line " + std::to_string(refusal.line), "not UTF-8 text: " + refusal.reason));
    }
    const std::string_view text = taken->text;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t nl = text.find('\n', pos);
        std::string_view l;
        if (nl == std::string_view::npos) {
            l = text.substr(pos);
            pos = text.size();
        } else {
            l = text.substr(pos, nl - pos);
            pos = nl + 1;
            if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        }
        // A product of every antenna type runs to millions of lines.
        interrupt::poll_at_line(++line_no_);
        if (auto s = line(l); !s) return std::unexpected(at_line(std::move(s.error())));
    }
    if (block_) {
        inconsistent(kBlockNotClosed);
        if (auto s = finalize_antenna(); !s) return std::unexpected(at_line(std::move(s.error())));
    }
    for (const auto& [id, blocks] : out_.intervals) out_.antennas.emplace_hint(out_.antennas.end(), id, blocks.back());
    format::note_text_intake(taken->notes, out_.diagnostics);
    return std::move(out_);
}

Status Reader::line(std::string_view l) {
    const std::string_view label = l.size() > 60 ? trim(cols(l, 60, 80)) : std::string_view{};
    // Every record label begins with a capital or '#'; PCV rows carry
    // numbers there.
    if (label.empty() || !((label[0] >= 'A' && label[0] <= 'Z') || label[0] == '#')) return unlabelled(l, label);
    // A labelled record ends with its label in column 80. Text after it is
    // a line whose break was lost, most often the next record glued on,
    // which no column of this one reads.
    if (l.size() > 80 && !trim(l.substr(80)).empty()) inconsistent(kPastColumn80);
    if (text_in_blank_columns(label, l)) inconsistent(kTextInBlankColumns);
    if (label == "ANTEX VERSION / SYST" || label == "PCV TYPE / REFANT") return header_record(label, l);
    if (label == "COMMENT") {
        comment(l);
        return {};
    }
    if (label == "END OF HEADER") {
        if (antenna_begun_) inconsistent(kLateHeader);
        out_.header.end_of_header = true;
        return {};
    }
    if (label == "START OF ANTENNA") return start_block();
    if (label == "TYPE / SERIAL NO") return identity(l);
    if (label == "METH / BY / # / DATE" || label == "METH / BY / DATE" || label == "DAZI" ||
        label == "ZEN1 / ZEN2 / DZEN" || label == "SINEX CODE" || label == "# OF FREQUENCIES" ||
        label == "VALID FROM" || label == "VALID UNTIL") {
        return block_record(label, l);
    }
    if (label == "START OF FREQUENCY") return begin_section(l, false);
    if (label == "START OF FREQ RMS") return begin_section(l, true);
    if (label == "END OF FREQUENCY") return end_section(l, false);
    if (label == "END OF FREQ RMS") return end_section(l, true);
    if (label == "NORTH / EAST / UP") return north_east_up(l);
    if (label == "END OF ANTENNA") {
        if (block_) return finalize_antenna();
        return {};
    }
    return unlabelled(l, label);
}

Status Reader::unlabelled(std::string_view l, std::string_view label) {
    if (trim(l).empty()) return {};
    if (section_ && section_->unread) return {};
    if (section_) return pcv_row(l);
    if (block_ && block_->unread_line == 0) block_->unread_line = line_no_;
    skip(SkipReason::unknown_block(label.empty() ? trim(cols(l, 0, 60)) : label));
    return {};
}

Status Reader::header_record(std::string_view label, std::string_view l) {
    auto claim = claim_once(header_claims_, label, l, std::nullopt);
    if (!claim) return std::unexpected(std::move(claim.error()));
    if (*claim == Claim::Repeat) return {};
    if (antenna_begun_ || out_.header.end_of_header) inconsistent(kLateHeader);
    if (label == "ANTEX VERSION / SYST") {
        const std::string_view text = trim(cols(l, 0, 8));
        auto v = validate::strict_f64(text, "antex version");
        if (!v) return std::unexpected(AntexError::invalid_field("ANTEX VERSION / SYST", "version", std::string(text), {}));
        AntexVersion version{*v, std::nullopt};
        if (l.size() > 20) {
            // Column 21 may hold a character of several bytes; take it whole.
            const std::string_view rest = fc::raw_field_from(l, 20);
            const auto c = static_cast<unsigned char>(rest[0]);
            const std::size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
            char32_t cp = c;
            if (c >= 0x80 && rest.size() >= len) {
                cp = c & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
                for (std::size_t i = 1; i < len; ++i) cp = (cp << 6) | (static_cast<unsigned char>(rest[i]) & 0x3F);
            }
            if (cp != U' ' && !is_system_flag(cp)) {
                return std::unexpected(AntexError::invalid_field("ANTEX VERSION / SYST", "system",
                                                                 std::string(rest.substr(0, std::min(len, rest.size()))),
                                                                 {}));
            }
            if (cp != U' ') version.system = cp;
        }
        out_.header.version = version;
        return {};
    }
    // PCV TYPE / REFANT
    const auto first = l.empty() ? 0 : static_cast<unsigned char>(l[0]);
    if (first != 'A' && first != 'R') {
        std::string value;
        if (first != 0 && first < 0x80) value = std::string(trim(l.substr(0, 1)));
        return std::unexpected(AntexError::invalid_field("PCV TYPE / REFANT", "pcv type", std::move(value), {}));
    }
    out_.header.pcv_type = PcvTypeRecord{first == 'A' ? PcvType::Absolute : PcvType::Relative,
                                         std::string(trim(cols(l, 20, 40))), std::string(trim(cols(l, 40, 60)))};
    return {};
}

void Reader::comment(std::string_view l) {
    std::string text(trim_end(cols(l, 0, 60)));
    if (block_) {
        if (block_->has_type_serial) {
            block_->antenna.comments.push_back(std::move(text));
        } else {
            block_->antenna.leading_comments.push_back(std::move(text));
        }
    } else if (antenna_begun_ || out_.header.end_of_header) {
        out_.outer_comments.push_back(OuterComment{std::move(text), out_.block_order.size()});
    } else {
        out_.header.comments.push_back(std::move(text));
    }
}

void Reader::open_block() {
    antenna_begun_ = true;
    block_.emplace();
    block_->start_line = line_no_;
}

Status Reader::start_block() {
    if (block_) {
        inconsistent(kBlockNotClosed);
        if (auto s = finalize_antenna(); !s) return s;
    }
    open_block();
    return {};
}

Status Reader::identity(std::string_view l) {
    if (!block_) {
        inconsistent(kOutsideBlock);
        open_block();
    }
    if (!block_->has_type_serial) {
        // An antenna is named by its type: without one the line names no
        // antenna, and the block is passed over as one without identity.
        if (!field(l, 0, 20)) {
            inconsistent(kBlankType);
            return {};
        }
        auto claim = claim_once(block_->claims, "TYPE / SERIAL NO", l, std::nullopt);
        if (!claim) return std::unexpected(std::move(claim.error()));
        identify_antenna(block_->antenna, l);
        block_->has_type_serial = true;
        return {};
    }
    auto claim = claim_block("TYPE / SERIAL NO", l);
    if (!claim) return std::unexpected(std::move(claim.error()));
    return {};
}

Status Reader::block_record(std::string_view label, std::string_view l) {
    if (!block_) {
        inconsistent(kOutsideBlock);
        return {};
    }
    Antenna& a = block_->antenna;
    if (label == "METH / BY / # / DATE" || label == "METH / BY / DATE") {
        Calibration c;
        if (auto count = fc::field(l, 40, 46)) {
            auto n = validate::strict_int<std::uint32_t>(*count, "antex antennas calibrated");
            if (n) {
                c.antennas_calibrated = *n;
            } else {
                skip(SkipReason::malformed_field(std::move(n.error())));
            }
        }
        c.method = std::string(trim_end(cols(l, 0, 20)));
        c.agency = std::string(trim_end(cols(l, 20, 40)));
        c.date = std::string(trim_end(cols(l, 50, 60)));
        a.calibrations.push_back(std::move(c));
        return {};
    }
    if (label == "VALID FROM" || label == "VALID UNTIL") return validity(label, l);
    auto claim = claim_block(label, l);
    if (!claim) return std::unexpected(std::move(claim.error()));
    if (*claim == Claim::Repeat) return {};
    if (label == "DAZI") {
        const bool indented = l.size() >= 2 && l[0] == ' ' && l[1] == ' ';
        const std::string_view text = trim(indented ? cols(l, 2, 8) : cols(l, 0, 8));
        auto v = validate::strict_f64(text, "antex dazi");
        if (!v) return std::unexpected(AntexError::invalid_field("DAZI", "dazi", std::string(text), a.id));
        a.dazi_deg = *v;
        block_->dazi_line = line_no_;
        return {};
    }
    if (label == "ZEN1 / ZEN2 / DZEN") {
        const std::string_view t1 = trim(cols(l, 2, 8));
        const std::string_view t2 = trim(cols(l, 8, 14));
        const std::string_view t3 = trim(cols(l, 14, 20));
        auto z1 = validate::strict_f64(t1, "antex zenith grid");
        if (!z1) return std::unexpected(AntexError::invalid_field("ZEN1 / ZEN2 / DZEN", "zen1", std::string(t1), a.id));
        auto z2 = validate::strict_f64(t2, "antex zenith grid");
        if (!z2) return std::unexpected(AntexError::invalid_field("ZEN1 / ZEN2 / DZEN", "zen2", std::string(t2), a.id));
        auto dz = fc::fortran_f64(l, 14, 20, "antex zenith grid");
        if (!dz) return std::unexpected(AntexError::invalid_field("ZEN1 / ZEN2 / DZEN", "dzen", std::string(t3), a.id));
        a.zenith_grid = ZenithGrid{*z1, *z2, *dz};
        block_->grid_line = line_no_;
        return {};
    }
    if (label == "SINEX CODE") {
        const std::string_view text = trim(cols(l, 0, 60));
        if (!text.empty()) a.sinex_code = std::string(text);
        return {};
    }
    // # OF FREQUENCIES
    a.has_frequency_count = true;
    auto n = validate::strict_int<std::uint64_t>(cols(l, 0, 6), "antex # OF FREQUENCIES");
    if (n) {
        block_->declared_frequency_count = static_cast<std::size_t>(*n);
    } else {
        skip(SkipReason::malformed_field(std::move(n.error())));
    }
    return {};
}

// An optional sign and ASCII digits fitting a signed 64-bit integer.
std::optional<std::int64_t> signed_integer(std::string_view s) {
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        if (s.size() == 1) return std::nullopt;
    }
    const bool negative = !s.empty() && s[0] == '-';
    std::string_view digits = (!s.empty() && (s[0] == '+' || s[0] == '-')) ? s.substr(1) : s;
    if (digits.empty()) return std::nullopt;
    for (char c : digits) {
        if (c < '0' || c > '9') return std::nullopt;
    }
    // Accumulate as a negative number so that the minimum fits.
    std::int64_t v = 0;
    for (char c : digits) {
        const int d = c - '0';
        if (v < (std::numeric_limits<std::int64_t>::min() + d) / 10) return std::nullopt;
        v = v * 10 - d;
    }
    if (!negative) {
        if (v == std::numeric_limits<std::int64_t>::min()) return std::nullopt;
        v = -v;
    }
    return v;
}

bool all_digits(std::string_view s) {
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

struct ParsedSecond {
    std::uint64_t whole = 0;
    SecondFraction fraction;
};

// The exact seconds field of a validity record; none on any refusal.
std::optional<ParsedSecond> parse_second(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    std::int64_t exponent = 0;
    const std::size_t e = s.find_first_of("DEde");
    std::string_view mantissa = s;
    if (e != std::string_view::npos) {
        const std::string_view exp_text = s.substr(e + 1);
        if (exp_text.empty()) return std::nullopt;
        auto x = signed_integer(exp_text);
        if (!x) return std::nullopt;
        exponent = *x;
        mantissa = s.substr(0, e);
    }
    const std::size_t dot = mantissa.find('.');
    const std::string_view int_part = mantissa.substr(0, dot);
    const std::string_view frac_part = dot == std::string_view::npos ? std::string_view{} : mantissa.substr(dot + 1);
    if (!all_digits(int_part) || !all_digits(frac_part)) return std::nullopt;
    if (int_part.empty() && frac_part.empty()) return std::nullopt;

    std::string joined;
    joined.reserve(int_part.size() + frac_part.size());
    joined.append(int_part).append(frac_part);
    std::size_t lead = 0;
    while (lead < joined.size() && joined[lead] == '0') ++lead;
    std::size_t end = joined.size();
    while (end > lead && joined[end - 1] == '0') --end;
    const std::string_view sig = std::string_view(joined).substr(lead, end - lead);
    if (sig.empty()) return ParsedSecond{};
    if (negative) return std::nullopt;

    // Significant digits before the point.
    __int128 p = static_cast<__int128>(int_part.size()) - static_cast<__int128>(lead) + exponent;
    if (p > 2) return std::nullopt;
    ParsedSecond out;
    std::string_view frac_digits;
    __int128 frac_scale = 0;
    if (p < 1) {
        frac_digits = sig;
        frac_scale = static_cast<__int128>(sig.size()) - p;
    } else {
        const std::size_t np = static_cast<std::size_t>(p);
        const std::string_view whole = sig.substr(0, std::min(np, sig.size()));
        std::uint64_t w = 0;
        for (char c : whole) w = w * 10 + static_cast<std::uint64_t>(c - '0');
        for (std::size_t i = whole.size(); i < np; ++i) w *= 10;
        out.whole = w;
        if (sig.size() > np) {
            frac_digits = sig.substr(np);
            frac_scale = static_cast<__int128>(sig.size()) - p;
        }
    }
    if (!frac_digits.empty()) {
        std::uint64_t digits = 0;
        auto [ptr, ec] = std::from_chars(frac_digits.data(), frac_digits.data() + frac_digits.size(), digits);
        if (ec != std::errc{} || ptr != frac_digits.data() + frac_digits.size()) return std::nullopt;
        if (frac_scale < 0 || frac_scale > static_cast<__int128>(std::numeric_limits<std::uint64_t>::max())) {
            return std::nullopt;
        }
        auto f = SecondFraction::make(digits, static_cast<std::uint64_t>(frac_scale));
        if (!f) return std::nullopt;
        out.fraction = *f;
    }
    return out;
}

Status Reader::validity(std::string_view label, std::string_view l) {
    auto claim = claim_block(label, l);
    if (!claim) return std::unexpected(std::move(claim.error()));
    if (*claim == Claim::Repeat) return {};
    const std::string record(label);
    const std::string_view texts[6] = {trim(cols(l, 0, 6)),   trim(cols(l, 6, 12)),  trim(cols(l, 12, 18)),
                                       trim(cols(l, 18, 24)), trim(cols(l, 24, 30)), trim(cols(l, 30, 43))};
    static constexpr const char* kNames[6] = {"year", "month", "day", "hour", "minute", "second"};
    auto fail = [&](int i) {
        return std::unexpected(AntexError::invalid_field(record, kNames[i], std::string(texts[i]), block_id()));
    };
    std::int64_t v[5];
    for (int i = 0; i < 5; ++i) {
        auto x = signed_integer(texts[i]);
        if (!x) return fail(i);
        v[i] = *x;
    }
    auto second = parse_second(texts[5]);
    if (!second) return fail(5);
    if (v[0] < 0 || v[0] > 9999) return fail(0);
    if (v[1] < 1 || v[1] > 12) return fail(1);
    if (v[2] < 1 || v[2] > static_cast<std::int64_t>(antex_days_in_month(v[0], v[1]))) return fail(2);
    if (v[3] < 0 || v[3] > 23) return fail(3);
    if (v[4] < 0 || v[4] > 59) return fail(4);
    if (second->whole > 59) return fail(5);
    const AntexDateTime t{static_cast<std::int32_t>(v[0]), static_cast<std::uint8_t>(v[1]),
                          static_cast<std::uint8_t>(v[2]), static_cast<std::uint8_t>(v[3]),
                          static_cast<std::uint8_t>(v[4]), static_cast<std::uint8_t>(second->whole),
                          second->fraction};
    block_->validity_line = line_no_;
    if (label == "VALID FROM") {
        block_->antenna.valid_from = t;
    } else {
        block_->antenna.valid_until = t;
    }
    return {};
}

// Whether the two validity intervals share more than an instant; an absent
// bound is open.
bool validity_overlaps(const Validity& a, const Validity& b) {
    const bool a_starts_first = !a.until || !b.from || *b.from < *a.until;
    const bool b_starts_first = !b.until || !a.from || *a.from < *b.until;
    return a_starts_first && b_starts_first;
}

Status Reader::finalize_antenna() {
    if (section_) {
        inconsistent(kSectionNotClosed);
        if (auto s = finalize_section(); !s) return s;
    }
    AntennaState state = std::move(*block_);
    block_.reset();
    if (!state.has_type_serial) {
        // Named at the block's first line: what went missing is near it.
        inconsistent(kNoIdentity, state.start_line);
        return {};
    }
    // `antennas` is filled from the last block of each id once the text is
    // read, so that a block is copied once rather than once per block.
    std::string id = state.antenna.id;
    const Validity times{state.antenna.valid_from, state.antenna.valid_until,
                         state.validity_line.value_or(state.start_line)};
    // Blocks of one antenna follow one another in time (one may end at the
    // instant the next begins); a block over an earlier one's time is that
    // block written again, or two calibrations no query could choose from.
    // (A block left out adds no entry to `intervals`: every list there
    // holds one.)
    std::vector<Validity>& same_antenna = antenna_blocks_[id];
    for (const Validity& earlier : same_antenna) {
        if (validity_overlaps(earlier, times)) {
            overlapping(kOverlappingBlock, state.start_line, earlier);
            return {};
        }
    }
    // One satellite is one body at a time: two blocks of its PRN over one
    // time leave a query by satellite and time no answer.
    std::vector<Validity>* same_satellite = nullptr;
    if (state.antenna.kind == AntennaKind::Satellite) {
        same_satellite = &satellite_blocks_[state.antenna.serial];
        for (const Validity& earlier : *same_satellite) {
            if (validity_overlaps(earlier, times)) {
                overlapping(kOverlappingSatellite, state.start_line, earlier);
                return {};
            }
        }
    }
    if (state.declared_frequency_count && *state.declared_frequency_count != state.antenna.frequencies.size()) {
        inconsistent(kCountDiffers);
    }
    auto& list = out_.intervals[id];
    list.push_back(std::move(state.antenna));
    same_antenna.push_back(times);
    if (same_satellite) same_satellite->push_back(times);
    out_.block_order.emplace_back(std::move(id), list.size() - 1);
    return {};
}

Status Reader::begin_section(std::string_view l, bool rms) {
    if (!block_) {
        inconsistent(kOutsideBlock);
        return {};
    }
    if (section_) {
        inconsistent(kSectionNotClosed);
        if (auto s = finalize_section(); !s) return s;
    }
    section_.emplace();
    section_->start_line = line_no_;
    rows_filled_ = 0;
    rows_ascending_ = true;
    last_row_bits_.reset();
    section_->frequency = std::string(trim(cols(l, 0, 20)));
    section_->is_rms = rms;
    if (!is_frequency_code(section_->frequency)) {
        inconsistent(kFrequencyLabel);
        section_->unread = true;
        return {};
    }
    const ExpectedSamples expected = expected_samples(block_->antenna);
    section_->read.rows.no_azimuth.reserve(expected.no_azimuth);
    section_->read.rows.azimuth_values.reserve(expected.azimuth);
    section_->read.lines.reserve(expected.lines);
    return {};
}

Status Reader::end_section(std::string_view l, bool rms) {
    if (!section_) return {};
    if (section_->unread) {
        section_.reset();
        return {};
    }
    if (section_->is_rms != rms) inconsistent(kWrongEnd);
    const std::string_view code = trim(cols(l, 0, 20));
    if (!code.empty() && code != section_->frequency) inconsistent(kEndLabelDiffers);
    return finalize_section();
}

Status Reader::finalize_section() {
    SectionState s = std::move(*section_);
    section_.reset();
    if (s.unread) return {};
    auto& freqs = block_->antenna.frequencies;
    if (s.is_rms) {
        for (auto it = freqs.rbegin(); it != freqs.rend(); ++it) {
            if (it->frequency == s.frequency && !it->rms) {
                it->rms = FrequencyRms{s.pco_m, PcvSamples(std::move(s.read))};
                return {};
            }
        }
        inconsistent(kRmsOrphan);
        return {};
    }
    if (!s.pco_m) {
        // The offset belongs at the section's head: name the line it opened at.
        AntexError e = AntexError::missing_pco(block_id(), std::move(s.frequency));
        e.line = s.start_line;
        return std::unexpected(std::move(e));
    }
    // A second section of one frequency (a section relabelled, or written
    // twice) is kept as read, but named at its start: a query of that
    // frequency meets two answers, and the frequency the label lost none.
    for (const Frequency& earlier : freqs) {
        if (earlier.frequency != s.frequency) continue;
        out_.diagnostics.push_warning(format::Warning{RecordRef{s.start_line, {}, {}}, format::WarningKind::Overlap});
        break;
    }
    PcvSamples samples(std::move(s.read));
    std::shared_ptr<const PcvRows> rows = samples.rows_as_read();
    if (!rows) rows = std::make_shared<const PcvRows>(make_pcv_rows(samples.get()));
    freqs.push_back(Frequency{std::move(s.frequency), *s.pco_m, std::move(samples), std::nullopt, std::move(rows)});
    return {};
}

Status Reader::north_east_up(std::string_view l) {
    if (!section_) {
        inconsistent(kNeuOutside);
        return {};
    }
    if (section_->unread) return {};
    const std::string_view text = trim_end(cols(l, 0, 60));
    if (section_->neu_text) {
        if (*section_->neu_text == text) return {};
        return std::unexpected(AntexError::repeated_record("NORTH / EAST / UP", block_id()));
    }
    const std::string_view tn = trim(cols(l, 0, 10));
    const std::string_view te = trim(cols(l, 10, 20));
    const std::string_view tu = trim(cols(l, 20, 30));
    auto n = validate::strict_f64(tn, "antex pco");
    if (!n) return std::unexpected(AntexError::invalid_field("NORTH / EAST / UP", "north", std::string(tn), block_id()));
    auto e = fc::fortran_f64(l, 10, 20, "antex pco");
    if (!e) return std::unexpected(AntexError::invalid_field("NORTH / EAST / UP", "east", std::string(te), block_id()));
    auto u = fc::fortran_f64(l, 20, 30, "antex pco");
    if (!u) return std::unexpected(AntexError::invalid_field("NORTH / EAST / UP", "up", std::string(tu), block_id()));
    section_->pco_m = Neu{*n * 0.001, *e * 0.001, *u * 0.001};
    section_->neu_text = std::string(text);
    return {};
}

TakenIndexes& Reader::row_taken(AzimuthKey key) {
    // Rows nearly always come in ascending azimuth: a key above every one
    // seen is new without a search.
    const bool above_all = key.first && rows_ascending_ && (!last_row_bits_ || key.second > *last_row_bits_);
    if (!above_all) {
        for (std::size_t r = 0; r < rows_filled_; ++r) {
            if (filled_[r].first == key) return filled_[r].second;
        }
    }
    if (key.first) {
        if (!above_all) rows_ascending_ = false;
        last_row_bits_ = key.second;
    }
    if (rows_filled_ == filled_.size()) filled_.emplace_back();
    filled_[rows_filled_].first = key;
    TakenIndexes& taken = filled_[rows_filled_++].second;
    taken.clear();
    return taken;
}

// The value slots of a row: ZEN1 to ZEN2 in steps of DZEN. A grid without
// a positive step or with ZEN2 below ZEN1 bounds nothing here.
std::size_t grid_slots(const ZenithGrid& grid) {
    if (!(grid.step_deg > 0.0) || !(grid.end_deg >= grid.start_deg)) return std::numeric_limits<std::size_t>::max();
    const double steps = std::floor((grid.end_deg - grid.start_deg) / grid.step_deg + 1e-9);
    if (!(steps < 1e9)) return std::numeric_limits<std::size_t>::max();
    return static_cast<std::size_t>(steps) + 1;
}

// Azimuth rows stand at 0, DAZI, 2 DAZI, ... up to 360 (-0 is the row at
// 0); a DAZI of zero declares no azimuth rows at all.
bool on_azimuth_grid(double azimuth, double dazi) {
    if (!(dazi > 0.0) || !(azimuth >= 0.0 && azimuth <= 360.0)) return false;
    const double steps = std::round(azimuth / dazi);
    return std::fabs(steps * dazi - azimuth) <= 1e-9 * std::max(1.0, azimuth);
}

// Whether the value, in millimetres, has an F8.2 text of at most eight
// columns: a wider one is no value of the format, and no writer could put
// it back in its slot.
bool fits_f8_2(double mm) {
    if (mm > -9999.99 && mm < 99999.99) return true;
    if (!std::isfinite(mm)) return false;
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, mm, std::chars_format::fixed, 2);
    return r.ptr - buf <= 8;
}

Status Reader::pcv_row(std::string_view l) {
    double head_value = 0.0;
    std::optional<double> azimuth;
    if (l.size() >= 8 && plain_pcv_field(l.data(), head_value)) azimuth = head_value;
    const std::string_view head = azimuth ? std::string_view{} : field(l, 0, 8).value_or(std::string_view{});
    if (!azimuth && head != "NOAZI") {
        auto a = validate::strict_f64(head, "antex azimuth");
        if (!a) {
            skip(SkipReason::malformed_field(FieldError::float_parse("antex pcv row head", head)));
            return {};
        }
        azimuth = *a;
    }
    const Antenna& ant = block_->antenna;
    if (!ant.zenith_grid) {
        // The record may be there with its label damaged: name that line.
        std::string reason = "PCV row precedes the ZEN1 / ZEN2 / DZEN record";
        if (block_->unread_line != 0) {
            reason += " (the block's line " + std::to_string(block_->unread_line) + " reads as no record)";
        } else {
            // A lost line break hides the record inside another line: the
            // antenna's lines so far are where it went.
            reason += " (none stands in the antenna's lines " + std::to_string(block_->start_line) + "-" +
                      std::to_string(line_no_) + ")";
        }
        return std::unexpected(AntexError::degenerate_grid(ant.id, section_->frequency, std::move(reason)));
    }
    const ZenithGrid grid = *ant.zenith_grid;
    const AzimuthKey key = azimuth ? AzimuthKey{true, std::bit_cast<std::uint64_t>(*azimuth)} : AzimuthKey{false, 0};
    auto row_label = [&] { return azimuth ? "azimuth " + error::display_f64(*azimuth) : std::string("NOAZI"); };
    auto refuse = [&](std::string reason) {
        return std::unexpected(AntexError::degenerate_grid(ant.id, section_->frequency, std::move(reason)));
    };
    // "(the DAZI record of line 8, in the antenna's lines 2-40)"
    auto grid_record = [&](std::string_view record, std::uint64_t at) {
        return " (the " + std::string(record) + " record of line " + std::to_string(at) + ", in the antenna's lines " +
               std::to_string(block_->start_line) + "-" + std::to_string(line_no_) + ")";
    };
    if (azimuth && ant.dazi_deg && !on_azimuth_grid(*azimuth, *ant.dazi_deg)) {
        return refuse(row_label() + " row is not on the azimuth grid of DAZI " + error::display_f64(*ant.dazi_deg) +
                      " from 0 to 360" + grid_record("DAZI", block_->dazi_line));
    }
    // Rows hold the slots ZEN1 to ZEN2; a value past them belongs to no
    // zenith of the grid. Without a usable extent only DZEN is checked.
    const std::size_t slots = grid_slots(grid);
    auto past_grid = [&](std::size_t k) {
        return refuse(row_label() + " row has a value at zenith index " + std::to_string(k) + " past ZEN2 " +
                      error::display_f64(grid.end_deg) + grid_record("ZEN1 / ZEN2 / DZEN", block_->grid_line));
    };

    TakenIndexes& taken = row_taken(key);
    const std::size_t fields = l.size() > 8 ? (l.size() - 1) / 8 : 0;
    PcvSamples::AsRead& read = section_->read;
    auto& pairs = azimuth ? read.rows.azimuth_values : read.rows.no_azimuth;
    const std::size_t first = pairs.size();
    const auto keep = [&](std::size_t k, double v) {
        taken.set(k);
        const double zenith =
            grid.step_deg == 0.0 ? grid.start_deg : grid.start_deg + grid.step_deg * static_cast<double>(k);
        pairs.emplace_back(zenith, v * 0.001);
    };
    // The fields that lie whole in the line and read in place, one after
    // another while each does; the first that does not, and every later
    // one, take the general path below.
    std::size_t k = 0;
    if (grid.step_deg > 0.0) {
        const std::size_t whole = l.size() >= 16 ? std::min({fields, (l.size() - 8) / 8, slots}) : 0;
        // A new row has no index taken yet: nothing to test while the
        // fields run from zero in one pass.
        const bool fresh = taken.first == 0 && taken.more.empty();
        for (; k < whole && k < 64; ++k) {
            double v = 0.0;
            if (!packed_pcv_field(l.data() + 8 + 8 * k, v) || (!fresh && taken.test(k)) || !fits_f8_2(v)) break;
            taken.first |= std::uint64_t{1} << k;
            pairs.emplace_back(grid.start_deg + grid.step_deg * static_cast<double>(k), v * 0.001);
        }
    }
    for (; k < fields; ++k) {
        if (16 + 8 * k <= l.size()) {
            // A refusal is left to the general path, which words it.
            double v = 0.0;
            if (plain_pcv_field(l.data() + 8 + 8 * k, v) && (k == 0 || grid.step_deg > 0.0) && k < slots &&
                !taken.test(k) && fits_f8_2(v)) {
                keep(k, v);
                continue;
            }
        }
        const auto text = field(l, 8 + 8 * k, 16 + 8 * k);
        if (!text) continue;
        // Values are right-aligned in their columns: a line that ends inside
        // one with text there lost the value's last digits.
        if (fc::cut_inside(l, 8 + 8 * k, 16 + 8 * k) && !(k > 0 && l[8 + 8 * k] != ' ' && l[7 + 8 * k] != ' ')) {
            skip(SkipReason::malformed_field(FieldError::float_parse("antex pcv value", *text)));
            continue;
        }
        // A last field cut short by the line end that runs on from the one
        // before without a blank is the tail of a number wider than its
        // column, not a value of its own.
        if (k > 0 && 16 + 8 * k > l.size() && l[8 + 8 * k] != ' ' && l[7 + 8 * k] != ' ') {
            return refuse(row_label() + " row runs a number from zenith index " + std::to_string(k - 1) +
                          " past its F8.2 column into index " + std::to_string(k));
        }
        auto v = pcv_value(*text);
        if (!v) {
            skip(SkipReason::malformed_field(FieldError::float_parse("antex pcv value", *text)));
            continue;
        }
        if (k > 0 && !(grid.step_deg > 0.0)) {
            return std::unexpected(AntexError::degenerate_grid(
                ant.id, section_->frequency,
                row_label() + " row has a value at zenith index " + std::to_string(k) + " but DZEN " +
                    error::display_f64(grid.step_deg) + " is not positive" +
                    grid_record("ZEN1 / ZEN2 / DZEN", block_->grid_line)));
        }
        if (k >= slots) return past_grid(k);
        if (!fits_f8_2(*v)) {
            return refuse(row_label() + " row value " + std::string(*text) + " at zenith index " + std::to_string(k) +
                          " does not fit its F8.2 column");
        }
        if (taken.test(k)) {
            return refuse(row_label() + " row repeats zenith index " + std::to_string(k) +
                          " already filled in this section");
        }
        keep(k, *v);
    }
    if (pairs.size() == first) return {};
    read.lines.push_back(PcvSamples::Line{azimuth ? PcvGrid::Azimuth : PcvGrid::NoAzimuth, azimuth, first,
                                          pairs.size() - first});
    return {};
}

}  // namespace

std::expected<Antex, AntexError> Antex::parse(std::string_view text) {
    Reader reader;
    return reader.run(text);
}

}  // namespace veldrian_core::antex
